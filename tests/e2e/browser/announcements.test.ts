import type { Page } from '@playwright/test';
import type { DemoService } from '../support/demoService';
import { expect, test, type App } from '../support/fixtures';
import { inspect, LOOKS, startIn } from '../support/inspect';
import { expectOpenedInBrowser, linksOpened, openScreen, PAYLOAD_FLAG, watchForPayloads } from '../support/serviceContent';

const HUGE_IMAGE = 'https://images.quorvel.test/huge.svg';

function screenOf(page: Page) {
  const cards = page.getByTestId('announcement');
  return {
    heading: page.getByRole('heading', { level: 1 }),
    count: page.getByTestId('announcements-count'),
    cards,
    card: (index: number) => cards.nth(index),
    toggle: (index: number) => cards.nth(index).getByRole('button'),
  };
}

/** Signs in with the given announcements and opens their screen. */
async function showAnnouncements(page: Page, app: App, demo: DemoService, list: Array<{ date: string; markdown: string }>) {
  await demo.serve('anno', list);
  await app.signInAs('active');
  await openScreen(page, 'announcements');
  return screenOf(page);
}

test.describe('the announcements screen', () => {
  test('opens the latest, previews the others, and expands and collapses them', async ({ page, app }) => {
    await app.signInAs('active');
    await openScreen(page, 'announcements');
    const screen = screenOf(page);
    await expect(screen.heading).toHaveText('Announcements');
    // The service sends five; the back end keeps the first three.
    await expect(screen.count).toHaveText('3 items');
    await expect(screen.cards).toHaveCount(3);

    const latest = screen.card(0);
    await expect(latest).toContainText('Latest');
    await expect(latest.getByRole('heading', { level: 2 })).toHaveText('客户端 3.0.11 已发布');
    await expect(latest.getByRole('listitem')).toHaveCount(2);
    await expect(latest.locator('pre code.hljs.language-bash')).toHaveText('quorvel --version');
    await expect(latest.getByRole('button')).toHaveCount(0);

    const second = screen.card(1);
    const preview = second.getByTestId('announcement-preview');
    await expect(preview).toHaveText(/^香港节点维护通知\s+6 月 5 日 02:00–04:00（北京时间）香港 03、香港 07 维护.*\.\.\.$/);
    await expect(second.locator('strong')).toHaveCount(0);

    await expect(screen.toggle(1)).toHaveText('Expand');
    await expect(screen.toggle(1)).toHaveAttribute('aria-expanded', 'false');
    await screen.toggle(1).click();
    await expect(screen.toggle(1)).toHaveText('Collapse');
    await expect(screen.toggle(1)).toHaveAttribute('aria-expanded', 'true');
    await expect(second.locator('strong').first()).toHaveText('6 月 5 日 02:00–04:00');
    await expect(preview).toHaveCount(0);
    // The third stays as it was; each card opens on its own.
    await expect(screen.card(2).getByTestId('announcement-preview')).toBeVisible();

    await screen.toggle(1).press('Enter');
    await expect(screen.toggle(1)).toHaveAttribute('aria-expanded', 'false');
    await expect(preview).toBeVisible();
  });

  test('opens a link in the system browser and never in the window', async ({ page, app }) => {
    const watch = watchForPayloads(page);
    await app.signInAs('active');
    await openScreen(page, 'announcements');
    const screen = screenOf(page);
    await screen.toggle(2).click();
    const link = screen.card(2).getByRole('link', { name: '帮助中心' });
    await expectOpenedInBrowser(page, () => link.click(), 'https://quorvel.test/help');
    await link.focus();
    await expectOpenedInBrowser(page, () => page.keyboard.press('Enter'), 'https://quorvel.test/help');
    await watch.nothingRan();
  });

  test("places an announcement's headings below the screen's title, each looking as written", async ({ page, app, demo }) => {
    const screen = await showAnnouncements(page, app, demo, [
      { date: '2025-07-01 08:00:00', markdown: '# 重要通知\n\n## 维护时间\n\n正文' },
    ]);
    await expect(page.getByRole('heading', { level: 1 })).toHaveCount(1);
    await expect(screen.heading).toHaveText('Announcements');
    const top = screen.card(0).getByRole('heading', { level: 2 });
    const next = screen.card(0).getByRole('heading', { level: 3 });
    await expect(top).toHaveText('重要通知');
    await expect(next).toHaveText('维护时间');
    // The sizes Markdown's first and second levels have wherever service text is shown.
    await expect(top).toHaveCSS('font-size', '20px');
    await expect(next).toHaveCSS('font-size', '18px');
  });

  test('says so when there are none', async ({ page, app, demo }) => {
    const screen = await showAnnouncements(page, app, demo, []);
    await expect(page.getByText('No announcements')).toBeVisible();
    await expect(screen.count).toHaveCount(0);
    await expect(screen.cards).toHaveCount(0);
  });

  const hostile: Array<{ kind: string; markdown: string; check: (page: Page) => Promise<void> }> = [
    {
      kind: 'scripts',
      markdown: `# Notice\n\n<script>window.${PAYLOAD_FLAG} = 'block'</script>\n\ninline <script>window.${PAYLOAD_FLAG} = 'inline'</script> text\n\n<img src="x" onerror="window.${PAYLOAD_FLAG} = 'img'">`,
      check: async (page) => {
        const card = screenOf(page).card(0);
        // The tags are dropped; what stood between two inline tags is left as plain text.
        await expect(card.getByRole('paragraph')).toHaveText(`inline window.${PAYLOAD_FLAG} = 'inline' text`);
        await expect(card.locator('script, img')).toHaveCount(0);
        await expect(card).not.toContainText('block');
      },
    },
    {
      kind: 'iframes',
      markdown: `<iframe src="https://evil.quorvel.test/"></iframe>\n\n<iframe srcdoc="<script>parent.${PAYLOAD_FLAG}=1</script>"></iframe>\n\nafter the frames`,
      check: async (page) => {
        const card = screenOf(page).card(0);
        await expect(card).toContainText('after the frames');
        await expect(card.locator('iframe, frame, object, embed')).toHaveCount(0);
        expect(page.frames()).toHaveLength(1);
      },
    },
    {
      kind: 'javascript: links',
      markdown: `[run me](javascript:window.${PAYLOAD_FLAG}='link') [or me](JAVASCRIPT:window.${PAYLOAD_FLAG}='upper') <javascript:window.${PAYLOAD_FLAG}='auto'> [file](file:///etc/passwd)`,
      check: async (page) => {
        const opened = linksOpened(page);
        const card = screenOf(page).card(0);
        await expect(card.getByRole('link')).toHaveCount(0);
        await card.getByText('run me').click();
        await card.getByText('file').click();
        await expect(card).toBeVisible();
        expect(opened).toEqual([]);
      },
    },
    {
      kind: 'huge images',
      markdown: `![huge](${HUGE_IMAGE})\n\ntext below`,
      check: async (page) => {
        const card = screenOf(page).card(0);
        const image = card.getByRole('img', { name: 'huge' });
        await expect(image).toHaveJSProperty('complete', true);
        expect(await image.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(20000);
        const [imageBox, cardBox] = [await image.boundingBox(), await card.boundingBox()];
        expect(imageBox!.width).toBeLessThanOrEqual(cardBox!.width);
        expect(imageBox!.height).toBeLessThanOrEqual(320);
        await expect(card.getByText('text below')).toBeInViewport();
      },
    },
    {
      kind: 'deeply nested lists',
      markdown: [
        ...Array.from({ length: 60 }, (_, depth) => `${'  '.repeat(depth)}- level ${depth}`),
        '',
        `${'- '.repeat(1000)}one line of markers`,
        '',
        `${'>'.repeat(1000)} quoted deep`,
      ].join('\n'),
      check: async (page) => {
        const card = screenOf(page).card(0);
        const cardBox = (await card.boundingBox())!;
        for (const text of ['level 59', 'one line of markers', 'quoted deep']) {
          const line = card.getByText(text).last();
          await expect(line).toBeVisible();
          const box = (await line.boundingBox())!;
          // Still a readable line inside the card, not a column squeezed to the right edge.
          expect(box.x + box.width).toBeLessThanOrEqual(cardBox.x + cardBox.width);
          expect(box.x - cardBox.x).toBeLessThan(cardBox.width / 2);
        }
      },
    },
  ];

  for (const { kind, markdown, check } of hostile) {
    test(`shows an announcement with ${kind} inertly`, async ({ page, app, demo }) => {
      await page.route(HUGE_IMAGE, (route) =>
        route.fulfill({
          contentType: 'image/svg+xml',
          body: '<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="12000"><rect width="20000" height="12000" fill="#6993ff"/></svg>',
        }),
      );
      const watch = watchForPayloads(page);
      await showAnnouncements(page, app, demo, [{ date: '2025-07-01 08:00:00', markdown }]);
      await check(page);
      // Nothing pushes the screen sideways.
      const main = page.getByRole('main');
      expect(await main.evaluate((element) => element.scrollWidth <= element.clientWidth)).toBe(true);
      await watch.nothingRan();
    });
  }
});

for (const look of LOOKS) {
  test(`the announcements screen in the ${look.theme} theme in ${look.language}`, async ({ page, app, demo }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await startIn(page, look);
    await app.signInAs('active');
    await openScreen(page, 'announcements');
    const screen = screenOf(page);
    await screen.toggle(2).click();
    await expect(screen.card(2).locator('pre code.hljs')).toBeVisible();
    await inspect(page, 'announcements', look);

    await demo.serve('anno', []);
    await page.reload();
    await openScreen(page, 'announcements');
    await expect(page.getByText(look.language === 'en-US' ? 'No announcements' : '暂无公告')).toBeVisible();
    await inspect(page, 'announcements-empty', look);
  });
}
