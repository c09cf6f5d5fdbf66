import type { Locator, Page, Route } from '@playwright/test';
import { expect, test, type App, type Bridge } from '../support/fixtures';
import { inspect, LOOKS, startIn } from '../support/inspect';
import { openScreen } from '../support/serviceContent';

const COMMANDS = {
  autoConnect: 'set_auto_connect',
  allowLan: 'set_allow_lan',
  autoLaunch: 'set_auto_launch',
  keepAlive: 'set_keep_alive',
  trafficDisplay: 'set_traffic_display',
} as const;
type SwitchId = keyof typeof COMMANDS;

function settingsScreen(page: Page) {
  return {
    switch: (id: SwitchId) => page.getByTestId(`setting-${id}`),
    notification: (text: string) => page.locator('[data-sonner-toast]').filter({ hasText: text }),
    updates: page.getByTestId('settings-updates'),
    about: page.getByTestId('about-card'),
  };
}

async function openSettings(app: App, page: Page) {
  await app.signInAs('active');
  await openScreen(page, 'settings');
  await expect(page.getByRole('heading', { name: 'Settings', level: 1 })).toBeVisible();
  return settingsScreen(page);
}

async function expectChecked(toggle: Locator, checked: boolean) {
  await expect(toggle).toHaveAttribute('aria-checked', String(checked));
}

/** Reloads the page and opens the settings again, on the same back end. */
async function reopen(page: Page) {
  await page.reload();
  await openScreen(page, 'settings');
}

/** Restarts the back end, as quitting and starting the program would, and signs in again. */
async function restart(app: App, page: Page) {
  await app.restartBackend();
  return openSettings(app, page);
}

async function switchOff(bridge: Bridge, ids: SwitchId[]) {
  for (const id of ids) await bridge.invoke(COMMANDS[id], { enabled: id === 'trafficDisplay' }).catch(() => undefined);
}

test.describe('the settings screen', () => {
  for (const id of ['autoConnect', 'autoLaunch', 'keepAlive'] as const) {
    test(`keeps ${id} through a reload and a restart of the back end`, async ({ page, app, bridge }) => {
      try {
        let screen = await openSettings(app, page);
        await expectChecked(screen.switch(id), false);
        await screen.switch(id).click();
        await expect(screen.notification('Setting updated')).toBeVisible();
        await expectChecked(screen.switch(id), true);

        await reopen(page);
        await expectChecked(screen.switch(id), true);

        screen = await restart(app, page);
        await expectChecked(screen.switch(id), true);
        await screen.switch(id).click();
        await expectChecked(screen.switch(id), false);
        await reopen(page);
        await expectChecked(screen.switch(id), false);
      } finally {
        await switchOff(bridge, [id]);
      }
    });
  }

  test('keeps allow LAN through a reload, and starts without it with a new core', async ({ page, app, bridge }) => {
    try {
      let screen = await openSettings(app, page);
      await expectChecked(screen.switch('allowLan'), false);
      await screen.switch('allowLan').press('Space');
      await expect(screen.notification('Setting updated')).toBeVisible();
      await reopen(page);
      await expectChecked(screen.switch('allowLan'), true);
      expect(await bridge.invoke<{ 'allow-lan': boolean }>('get_clash_config')).toMatchObject({ 'allow-lan': true });

      screen = await restart(app, page);
      await expectChecked(screen.switch('allowLan'), false);
    } finally {
      await switchOff(bridge, ['allowLan']);
    }
  });

  test('keeps the traffic display off through a reload, and has it on again after a restart', async ({ page, app, bridge }) => {
    try {
      let screen = await openSettings(app, page);
      await expectChecked(screen.switch('trafficDisplay'), true);
      await screen.switch('trafficDisplay').click();
      await expect(screen.notification('Setting updated')).toBeVisible();
      await reopen(page);
      await expectChecked(screen.switch('trafficDisplay'), false);
      expect(await bridge.invoke('is_traffic_display_enabled')).toBe(false);

      screen = await restart(app, page);
      await expectChecked(screen.switch('trafficDisplay'), true);
    } finally {
      await switchOff(bridge, ['trafficDisplay']);
    }
  });

  test('holds only the switch whose change runs', async ({ page, app, bridge }) => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route('**/bridge/invoke/set_keep_alive', async (route: Route) => {
      await held;
      await route.continue();
    });
    try {
      const screen = await openSettings(app, page);
      await screen.switch('keepAlive').click();
      await expect(screen.switch('keepAlive')).toBeDisabled();
      await expectChecked(screen.switch('keepAlive'), true);
      await expect(page.locator('[aria-busy="true"]')).toHaveCount(1);

      await screen.switch('autoConnect').click();
      await expectChecked(screen.switch('autoConnect'), true);
      await expect(screen.switch('autoConnect')).toBeEnabled();
      await expect(screen.switch('keepAlive')).toBeDisabled();

      release();
      await expect(screen.switch('keepAlive')).toBeEnabled();
      await expectChecked(screen.switch('keepAlive'), true);
      await expect(page.locator('[aria-busy="true"]')).toHaveCount(0);
      expect(await bridge.invoke('get_app_config')).toMatchObject({ holdProxy: true, autoConnect: true });
    } finally {
      release();
      await switchOff(bridge, ['keepAlive', 'autoConnect']);
    }
  });

  test('tells why a change failed and shows the setting as the back end has it', async ({ page, app, bridge }) => {
    const screen = await openSettings(app, page);
    await bridge.invoke('stop_clash');
    await screen.switch('allowLan').click();
    await expect(page.locator('[data-sonner-toast][data-type="error"]')).toBeVisible();
    await expect(page.locator('[data-sonner-toast][data-type="error"]')).not.toContainText('mihomo');
    await expectChecked(screen.switch('allowLan'), false);
    await expect(screen.switch('allowLan')).toBeEnabled();
  });

  for (const [platform, answer, shown] of [
    ['unsupported (Linux)', { ok: true, value: 'unsupported' }, true],
    ['macos-arm64', { ok: true, value: 'macos-arm64' }, true],
    ['windows-amd64', { ok: true, value: 'windows-amd64' }, false],
    ['an unknown platform', { ok: true, value: 'linux-riscv' }, false],
    ['a failed detection', { ok: false, error: 'updater unavailable' }, false],
  ] as const) {
    test(`on ${platform} ${shown ? 'shows' : 'hides'} the traffic display`, async ({ page, app }) => {
      await page.route('**/bridge/invoke/get_update_platform', (route: Route) =>
        route.fulfill({ contentType: 'application/json', body: JSON.stringify(answer) }),
      );
      const screen = await openSettings(app, page);
      await expect(screen.updates).not.toContainText('Identifying your platform…');
      await expect(screen.switch('trafficDisplay')).toHaveCount(shown ? 1 : 0);
      await expect(screen.switch('keepAlive')).toBeVisible();
    });
  }

  test('shows why the platform is unknown and detects it again on request', async ({ page, app }) => {
    let answer = { ok: false, error: 'updater unavailable' } as { ok: boolean; error?: string; value?: string };
    await page.route('**/bridge/invoke/get_update_platform', (route: Route) =>
      route.fulfill({ contentType: 'application/json', body: JSON.stringify(answer) }),
    );
    const screen = await openSettings(app, page);
    await expect(screen.updates).toContainText('Could not identify your platform: updater unavailable');
    answer = { ok: true, value: 'unsupported' };
    await screen.updates.getByRole('button', { name: 'Retry platform detection' }).click();
    await expect(screen.updates).toContainText('Downloads are not available for this platform yet.');
    await expect(screen.switch('trafficDisplay')).toBeVisible();
  });

  test('names this version and the running core', async ({ page, app, bridge }) => {
    const screen = await openSettings(app, page);
    await expect(screen.about).toContainText('App version3.0.10');
    const core = await bridge.invoke<string>('get_clash_version');
    await expect(screen.about).toContainText(`Proxy core${core}`);
    await bridge.invoke('stop_clash');
    await expect(screen.about).toContainText('Proxy core—');
  });
});

for (const look of LOOKS) {
  test(`the settings screen in the ${look.theme} theme in ${look.language}`, async ({ page, app }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await startIn(page, look);
    await app.signInAs('active');
    await openScreen(page, 'settings');
    await expect(page.getByTestId('about-card')).toContainText(/v\d|\d\.\d/);
    await expect(page.getByTestId('settings-updates')).not.toContainText(/Identifying|正在识别/);
    await inspect(page, 'settings', look);
    await page.getByTestId('about-card').scrollIntoViewIfNeeded();
    await inspect(page, 'settings-about', look);
    await page.setViewportSize({ width: 800, height: 640 });
    await inspect(page, 'settings-narrow', look);
  });
}
