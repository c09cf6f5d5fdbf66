// The Debian package as a user gets it: its files, the checks Debian's tools
// make of it, and the client unpacked from it, run headless against the demo
// service. run.sh builds the package and names it in QUORVEL_DEB.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { copyFile, mkdir, mkdtemp, readFile, rm, symlink } from 'node:fs/promises';
import { request } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const DEB = required('QUORVEL_DEB', 'the built package');
const STANDIN_CORE = required('QUORVEL_STANDIN_CORE', 'the stand-in core');
const DEMO_SERVICE = fileURLToPath(new URL('../../tools/demo-service/server.mjs', import.meta.url));
const APP_ID = 'com.quorvel.desktop';
const DEMO_ACCOUNT = { username: 'demo@quorvel.test', password: 'quorvel-demo' };
const HTTP_PROXY_PORT = 4780;
const STARTUP_MS = 20_000;

function required(name, meaning) {
  const value = process.env[name];
  if (!value) throw new Error(`set ${name} to ${meaning} (tests/package/run.sh does)`);
  return value;
}

let work;
let root;
let client;
before(async () => {
  work = await mkdtemp(join(tmpdir(), 'quorvel-package-'));
  root = join(work, 'root');
  await run('dpkg-deb', ['-x', DEB, root]);
  client = join(root, 'usr/bin/quorvel');
});
after(() => rm(work, { recursive: true, force: true }));

/** Without a display, as a service or a remote shell runs it. */
function withoutDisplay(extra = {}) {
  const env = { ...process.env, ...extra };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return env;
}

describe('the package', () => {
  test('holds the client, its resources and its desktop integration, and no core', async () => {
    const { stdout } = await run('dpkg-deb', ['--contents', DEB]);
    const paths = stdout.split('\n').map((line) => line.split(/\s+/)[5]?.replace(/^\./, '')).filter(Boolean);
    const expected = [
      '/usr/bin/quorvel',
      '/usr/share/quorvel/ui/index.html',
      '/usr/share/quorvel/icons/tray/tray-icon-gray.png',
      '/usr/share/quorvel/icons/tray/tray-icon-blue.png',
      '/usr/share/quorvel/icons/app/quorvel-256.png',
      `/usr/share/icons/hicolor/48x48/apps/${APP_ID}.png`,
      `/usr/share/icons/hicolor/512x512/apps/${APP_ID}.png`,
      `/usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
      `/usr/share/applications/${APP_ID}.desktop`,
      `/usr/share/metainfo/${APP_ID}.metainfo.xml`,
      '/usr/share/man/man1/quorvel.1.gz',
      '/usr/share/doc/quorvel/copyright',
      '/usr/share/doc/quorvel/changelog.Debian.gz',
    ];
    for (const path of expected) assert.ok(paths.includes(path), `${path} is in the package`);
    assert.deepEqual(
      paths.filter((path) => /mihomo|binaries/.test(path)),
      [],
      'the stand-in core is a test fixture',
    );
  });

  test('depends on the libraries its program links and on what it starts by name', async () => {
    const { stdout } = await run('dpkg-deb', ['--field', DEB, 'Depends']);
    for (const name of ['libqt6webenginecore6', 'libqt6webenginecore6-bin', 'qt6-qpa-plugins', 'libcurl4', 'lsof']) {
      assert.match(stdout, new RegExp(`(^|, )${escapeRegExp(name)}( |,|$)`), name);
    }
  });

  test('passes lintian, apart from the overrides it ships with their reasons', async () => {
    const { stdout } = await run('lintian', ['--fail-on', 'error,warning', '--display-info', '--no-tag-display-limit', DEB])
      .catch((failure) => assert.fail(`lintian:\n${failure.stdout}${failure.stderr}`));
    assert.equal(stdout.trim(), '', 'no tag, informational ones included');
    const lines = (await readFile(join(root, 'usr/share/lintian/overrides/quorvel'), 'utf8')).split('\n');
    lines.forEach((line, index) => {
      if (line === '' || line.startsWith('#')) return;
      assert.match(line, /^quorvel: [a-z0-9-]+( |$)/, line);
      assert.match(lines[index - 1] ?? '', /^# \S/, `the line before "${line}" says why`);
    });
  });

  test('has a valid desktop entry and AppStream metadata', async () => {
    await run('desktop-file-validate', [join(root, `usr/share/applications/${APP_ID}.desktop`)]);
    await run('appstreamcli', ['validate', '--no-net', '--pedantic', join(root, `usr/share/metainfo/${APP_ID}.metainfo.xml`)]);
  });
});

describe('the unpacked client', () => {
  test('answers --help and --version without a display', async () => {
    const version = (await run('dpkg-deb', ['--field', DEB, 'Version'])).stdout.trim().replace(/-[^-]+$/, '');
    const answers = [
      { args: ['--version'], output: `quorvel ${version}\n` },
      { args: ['--help'], output: /^Usage: quorvel / },
      { args: ['--headless', '--version'], output: `quorvel ${version}\n` },
    ];
    for (const { args, output } of answers) {
      const { stdout } = await run(client, args, { env: withoutDisplay() });
      if (typeof output === 'string') assert.equal(stdout, output, args.join(' '));
      else assert.match(stdout, output, args.join(' '));
    }
  });

  test('says in one line that it has no display to open, and exits without a core dump', async () => {
    const displays = [
      { name: 'none named', env: {} },
      { name: 'one that does not answer', env: { DISPLAY: ':64999' } },
    ];
    for (const { name, env } of displays) {
      const failure = await run(client, [], { env: withoutDisplay({ QT_QPA_PLATFORM: 'xcb', ...env }) }).then(
        () => assert.fail(`started with ${name}`),
        (error) => error,
      );
      assert.equal(failure.code, 1, name);
      assert.equal(failure.signal, null, name);
      assert.match(failure.stderr, /^quorvel: cannot start the window: [^\n]+\n$/, name);
    }
  });

  describe('signed in to the demo service with the core named by QUORVEL_CORE_PATH', () => {
    let service;
    let app;
    before(async () => {
      service = await DemoService.start(work);
      app = await HeadlessClient.start(work, 'signed-in', {
        QUORVEL_SERVICE_CONFIG: service.configFile,
        QUORVEL_CORE_PATH: STANDIN_CORE,
      });
    });
    after(async () => {
      await app?.stop();
      await service?.stop();
    });

    test('connects, and traffic flows through the core', async () => {
      await app.invoke('init_app');
      await app.invoke('discover_and_bootstrap');
      await app.invoke('login', DEMO_ACCOUNT);
      assert.equal((await app.snapshot()).core.ready, true, 'sign-in starts the core');
      await app.invoke('set_system_proxy', { enabled: true });
      assert.equal((await app.snapshot()).systemProxy, true);
      assert.equal(await statusThroughProxy(`${service.origin}/generate_204`), 204);
    });

    test('starts at login from a copy of the installed desktop entry', async () => {
      await app.invoke('set_auto_launch', { enabled: true });
      const autostart = join(app.home, '.config/autostart', `${APP_ID}.desktop`);
      const installed = await readFile(join(root, `usr/share/applications/${APP_ID}.desktop`), 'utf8');
      const expected = installed
        .replace('[Desktop Entry]\n', '[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n')
        .replace(/^Exec=(.*)$/m, 'Exec=$1 --autostart');
      assert.equal(await readFile(autostart, 'utf8'), expected);
      await run('desktop-file-validate', [autostart]);
    });
  });

  describe('looks for the core in its resources, then on PATH', () => {
    const bundled = () => join(root, 'usr/share/quorvel/binaries/mihomo');
    const cases = [
      {
        name: 'a core in its resources',
        prepare: async () => {
          await mkdir(join(root, 'usr/share/quorvel/binaries'));
          await copyFile(STANDIN_CORE, bundled());
        },
        cleanup: () => rm(join(root, 'usr/share/quorvel/binaries'), { recursive: true }),
        path: () => '/usr/bin:/bin',
      },
      {
        name: 'a core on PATH',
        prepare: async () => {
          await mkdir(join(work, 'path-bin'));
          await symlink(STANDIN_CORE, join(work, 'path-bin/mihomo'));
        },
        cleanup: () => rm(join(work, 'path-bin'), { recursive: true }),
        path: () => `/usr/bin:${join(work, 'path-bin')}:/bin`,
      },
      { name: 'no core anywhere', path: () => '/usr/bin:/bin' },
    ];
    for (const { name, prepare, cleanup, path } of cases) {
      test(name, async () => {
        await prepare?.();
        const app = await HeadlessClient.start(work, name.replaceAll(' ', '-'), { PATH: path() });
        try {
          await app.invoke('init_app');
          const started = await app.call('start_clash');
          const { core } = await app.snapshot();
          if (prepare) {
            assert.equal(started.ok, true, started.error);
            assert.equal(core.ready, true);
            return;
          }
          const lookup = `sidecar lookup failed: no mihomo in ${join(root, 'usr/share/quorvel/binaries')} or on PATH`;
          assert.equal(started.ok, false);
          assert.ok(started.error.includes(lookup), started.error);
          assert.ok(core.error?.includes(lookup), 'the core error dialog shows it');
          assert.match(app.log(), new RegExp(`mihomo startup failed: .*${escapeRegExp(lookup)}`), 'the log says it');
        } finally {
          await app.stop();
          await cleanup?.();
        }
      });
    }
  });
});

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

async function freePort() {
  const server = createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

async function waitFor(what, child, probe) {
  const deadline = Date.now() + STARTUP_MS;
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) throw new Error(`${what} exited before it was ready`);
    if (await probe().catch(() => false)) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`${what} was not ready within ${STARTUP_MS} ms`);
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, 'exit');
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
}

class DemoService {
  static async start(dir) {
    const configFile = join(dir, 'service.json');
    const child = spawn(process.execPath, [DEMO_SERVICE, '--port', '0', '--write-client-config', configFile], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    let origin;
    await waitFor('the demo service', child, async () => {
      origin = /listening on (http:\S+)/.exec(output)?.[1];
      return origin !== undefined;
    });
    return Object.assign(new DemoService(), { child, configFile, origin });
  }

  stop() {
    return stopChild(this.child);
  }
}

/** The unpacked program in headless mode, driven over its dev bridge. */
class HeadlessClient {
  static async start(dir, name, env) {
    const home = join(dir, name);
    await mkdir(home);
    const port = await freePort();
    const token = randomBytes(36).toString('base64url');
    const child = spawn(client, ['--headless', '--dev-bridge', String(port)], {
      env: withoutDisplay({
        HOME: home,
        XDG_CONFIG_HOME: '',
        XDG_DATA_HOME: '',
        QUORVEL_DATA_DIR: join(home, 'data'),
        QUORVEL_BRIDGE_TOKEN: token,
        QUORVEL_SYSTEM_PROXY: 'none',
        QUORVEL_CORE_PATH: '',
        ...env,
      }),
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    const app = Object.assign(new HeadlessClient(), { child, home, bridge: `http://127.0.0.1:${port}`, token, stderr: '' });
    child.stderr.on('data', (chunk) => (app.stderr += chunk));
    await waitFor('the client', child, async () => (await app.call('get_app_config')).ok);
    return app;
  }

  async call(command, args = {}) {
    const response = await fetch(`${this.bridge}/invoke/${command}`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${this.token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    return response.json();
  }

  async invoke(command, args) {
    const reply = await this.call(command, args);
    assert.equal(reply.ok, true, `${command}: ${reply.error}`);
    return reply.value;
  }

  snapshot() {
    return this.invoke('get_app_config');
  }

  log() {
    return this.stderr;
  }

  stop() {
    return stopChild(this.child);
  }
}

/** The status of a plain GET sent through the core's HTTP proxy listener. */
async function statusThroughProxy(url) {
  const sent = request({ host: '127.0.0.1', port: HTTP_PROXY_PORT, path: url, headers: { Host: new URL(url).host } });
  sent.end();
  const [response] = await once(sent, 'response');
  response.resume();
  return response.statusCode;
}
