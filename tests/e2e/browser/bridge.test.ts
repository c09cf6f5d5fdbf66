import { expect, test } from '../support/fixtures';

// The dev bridge is reachable by anything on the machine: only the token holder and loopback pages may use it.
test.describe('dev bridge access', () => {
  const refusals: Array<{ name: string; status: number; headers: Record<string, string> }> = [
    { name: 'without a token', status: 401, headers: { Authorization: '' } },
    { name: 'with a wrong token', status: 401, headers: { Authorization: `Bearer ${'x'.repeat(48)}` } },
    { name: 'with a non-bearer token', status: 401, headers: { Authorization: 'Basic dXNlcjpwYXNz' } },
    { name: 'from a foreign origin', status: 403, headers: { Origin: 'https://example.com' } },
    { name: 'from a look-alike origin', status: 403, headers: { Origin: 'http://127.0.0.1.example.com' } },
  ];
  for (const { name, status, headers } of refusals) {
    test(`refuses a request ${name}`, async ({ bridge }) => {
      const answer = await bridge.post('/invoke/get_app_config', { headers });
      expect(answer.status).toBe(status);
      expect(answer.body.ok).toBe(false);
      expect(typeof answer.body.error).toBe('string');
      expect(JSON.stringify(answer.body)).not.toContain(bridge.token);
    });
  }

  for (const origin of ['http://127.0.0.1:5173', 'http://localhost:4173', 'http://[::1]:8080']) {
    test(`accepts a page on loopback origin ${origin}`, async ({ bridge }) => {
      const answer = await bridge.post('/invoke/get_update_platform', { headers: { Origin: origin } });
      expect(answer).toEqual({ status: 200, body: { ok: true, value: 'unsupported' } });
    });
  }

  test('the UI server forwards the page origin unchanged, so a foreign page is refused there too', async ({
    request,
    stack,
  }) => {
    const url = new URL('bridge/invoke/get_update_platform', stack.appUrl).href;
    const own = await request.post(url, { headers: { Origin: new URL(stack.appUrl).origin }, data: {} });
    expect(await own.json()).toEqual({ ok: true, value: 'unsupported' });
    const foreign = await request.post(url, { headers: { Origin: 'https://example.com' }, data: {} });
    expect(foreign.status()).toBe(403);
  });
});

test.describe('dev bridge requests', () => {
  test('a malformed body is refused and changes nothing', async ({ bridge }) => {
    const before = await bridge.invoke<{ autoConnect: boolean }>('get_app_config');
    const answer = await bridge.post('/invoke/set_auto_connect', { body: `{"enabled": ${!before.autoConnect}` });
    expect(answer.status).toBe(400);
    expect(answer.body.ok).toBe(false);
    expect(typeof answer.body.error).toBe('string');
    expect(await bridge.invoke('get_app_config')).toMatchObject({ autoConnect: before.autoConnect });
  });

  test('an unknown command fails with a text', async ({ bridge }) => {
    const answer = await bridge.post('/invoke/no_such_command');
    expect(answer.status).toBe(200);
    expect(answer.body.ok).toBe(false);
    expect(answer.body.error).toEqual(expect.any(String));
  });

  test('arguments of the wrong type fail before the command runs', async ({ bridge }) => {
    const before = await bridge.invoke<{ autoConnect: boolean }>('get_app_config');
    const answer = await bridge.post('/invoke/set_auto_connect', { body: '{"enabled":"true"}' });
    expect(answer.status).toBe(200);
    expect(answer.body.ok).toBe(false);
    expect(await bridge.invoke('get_app_config')).toMatchObject({ autoConnect: before.autoConnect });
  });
});
