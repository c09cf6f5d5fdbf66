import type { MouseEvent } from 'react';
import { openExternal } from './commands';
import { errorText } from './errors';
import { notify } from './notify';

/**
 * The address a link from the service may open: an absolute http or https address with a host,
 * as the browser reads it. Anything else (javascript:, data:, file:, relative paths) is no link.
 */
export function externalHref(href: string | null | undefined): string | null {
  if (!href) return null;
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.hostname === '') return null;
  return url.href;
}

/**
 * Click handler for a block of service content: a link never navigates the window; a web link
 * opens in the system browser instead.
 */
export function followLinkInBrowser(event: MouseEvent<HTMLElement>): void {
  const anchor = event.target instanceof Element ? event.target.closest('a') : null;
  if (!anchor || !event.currentTarget.contains(anchor)) return;
  event.preventDefault();
  // Only the main button follows a link; the others would open it in a window of its own.
  if (event.button !== 0) return;
  const href = externalHref(anchor.getAttribute('href'));
  if (href) openExternal(href).catch((failure: unknown) => notify.error(errorText(failure)));
}
