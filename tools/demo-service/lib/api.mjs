import { setTimeout as sleep } from 'node:timers/promises';
import { userInfo } from './accounts.mjs';
import { ANNOUNCEMENTS, PC_ALERT, bootstrapConfig, onlineEntries, updateOffer } from './content.mjs';
import { faultReply } from './faults.mjs';
import { parseJson, readBody, send } from './http-io.mjs';
import { encryptToBase64 } from './rc4.mjs';

// A reply is { status = 200, headers = {}, and one of: value (JSON, encoded when the endpoint
// is), text (encoded when the endpoint is), raw (sent as is) }.
const envelope = (code, info, data = null) => ({ value: { code, info, data } });
const success = (data) => envelope(200, 'ok', data);

const SESSION_EXPIRED = envelope(401, '登录已过期，请重新登录');
const MAX_U32 = 0xffffffff;

export function createApi({ accounts, sessions, faults, content, baseUrl, responseKey, subscription }) {
  const signedIn = (handler) => (req, url) => {
    const email = sessions.emailOf(req.headers.cookie);
    const account = email === null ? null : accounts.byEmail(email);
    return account === null ? SESSION_EXPIRED : handler(account, url);
  };

  async function login(req) {
    const body = await readBody(req);
    const { value } = body === null ? {} : parseJson(body);
    const { username, password } = value ?? {};
    if (typeof username !== 'string' || typeof password !== 'string') return envelope(422, '请求格式错误');
    const account = accounts.authenticate(username, password);
    if (account === null) return envelope(400, '邮箱或密码错误');
    return { headers: { 'Set-Cookie': sessions.open(account.email) }, ...envelope(200, '登录成功', userInfo(account)) };
  }

  function logout(req) {
    return { headers: { 'Set-Cookie': sessions.close(req.headers.cookie) }, ...envelope(200, '已退出登录') };
  }

  function pcUpdate(_account, url) {
    const version = url.searchParams.get('curVersion') ?? '';
    if (!/^\d{1,10}$/.test(version) || Number(version) > MAX_U32) return envelope(400, 'curVersion 参数无效');
    return success(updateOffer(Number(version), content.latestVersion));
  }

  function download(req, url) {
    const account = accounts.byToken(url.pathname.slice('/sub/'.length));
    if (account === null) return { status: 403, raw: 'invalid subscription token\n' };
    const { used, total } = account.traffic;
    return {
      raw: subscription.body,
      headers: {
        'Content-Type': 'text/yaml; charset=utf-8',
        'Content-Disposition': "attachment; filename*=UTF-8''Quorvel.yaml",
        'Profile-Update-Interval': '24',
        'Subscription-Userinfo': `upload=0; download=${Math.round(used)}; total=${Math.round(total)}`,
      },
    };
  }

  const endpoints = [
    { name: 'login', method: 'POST', path: '/v1/login', encoded: true, handle: login },
    { name: 'logout', method: 'GET', path: '/v1/logout', encoded: true, handle: logout },
    {
      name: 'userinfo', method: 'GET', path: '/v1/userinfo', encoded: true,
      handle: signedIn((account) => (account.disabled ? envelope(403, '账号已被禁用，请联系客服') : success(userInfo(account)))),
    },
    { name: 'anno', method: 'GET', path: '/v1/anno', encoded: true, handle: signedIn(() => success(ANNOUNCEMENTS)) },
    {
      name: 'online', method: 'GET', path: '/v1/online', encoded: true,
      handle: signedIn(() => success(onlineEntries(subscription.nodeNames))),
    },
    {
      name: 'pc-alert', method: 'GET', path: '/v1/pc-alert', encoded: true,
      handle: signedIn(() => success({ ...PC_ALERT, show: content.alertShown })),
    },
    { name: 'pc-update', method: 'GET', path: '/v1/pc-update', encoded: true, handle: signedIn(pcUpdate) },
    { name: 'config', method: 'GET', path: '/v1/config', encoded: false, handle: () => ({ value: bootstrapConfig(baseUrl) }) },
    { name: 'sub', method: 'GET', path: '/sub/', prefix: true, encoded: false, handle: download },
  ];

  function deliver(res, reply, encoded) {
    const { status = 200, headers = {} } = reply;
    if ('raw' in reply) return send(res, status, reply.raw, headers);
    const text = 'value' in reply ? JSON.stringify(reply.value) : reply.text;
    if (encoded) return send(res, status, encryptToBase64(text, responseKey), headers);
    return send(res, status, text, { 'Content-Type': 'application/json; charset=utf-8', ...headers });
  }

  return {
    find(path) {
      return endpoints.find((endpoint) => (endpoint.prefix ? path.startsWith(endpoint.path) : path === endpoint.path));
    },

    async serve(endpoint, req, res, url, signal) {
      const fault = faults.get(endpoint.name);
      if (fault.delayMs > 0) await sleep(fault.delayMs, undefined, { signal });
      const reply = fault.answer === 'normal' ? await endpoint.handle(req, url) : faultReply(fault);
      deliver(res, reply, endpoint.encoded);
    },
  };
}
