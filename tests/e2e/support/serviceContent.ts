import { expect, type Page } from '@playwright/test';

/** The window property every hostile payload of these tests sets if it ever runs. */
export const PAYLOAD_FLAG = '__pwned';

/** Notes anything a payload could do when run: open a page dialog, or set the flag. */
export function watchForPayloads(page: Page): { nothingRan(): Promise<void> } {
  const dialogs: string[] = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
  return {
    async nothingRan() {
      expect(dialogs, 'page dialogs').toEqual([]);
      expect(await page.evaluate((flag) => (window as unknown as Record<string, unknown>)[flag], PAYLOAD_FLAG)).toBeUndefined();
    },
  };
}

/** The addresses the page hands to the back end's `open_external`, in order. */
export function linksOpened(page: Page): string[] {
  const urls: string[] = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname.endsWith('/invoke/open_external')) urls.push(request.postDataJSON().url);
  });
  return urls;
}

/** Clicks a link and checks that it went to the system browser only: the window stays where it was. */
export async function expectOpenedInBrowser(page: Page, click: () => Promise<void>, url: string): Promise<void> {
  const before = page.url();
  const pagesBefore = page.context().pages().length;
  const answered = page.waitForResponse((response) => new URL(response.url()).pathname.endsWith('/invoke/open_external'));
  await click();
  const response = await answered;
  expect(response.request().postDataJSON()).toEqual({ url });
  // The back end took it: the headless shell records what the desktop's opener would get.
  expect(await response.json()).toEqual({ ok: true, value: null });
  expect(page.url()).toBe(before);
  expect(page.context().pages()).toHaveLength(pagesBefore);
}

export function openScreen(page: Page, id: 'announcements' | 'settings' | 'connect' | 'dashboard'): Promise<void> {
  return page.getByTestId(`nav-${id}`).click();
}
