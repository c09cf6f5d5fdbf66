import { useMemo } from 'react';
import { followLinkInBrowser } from '../lib/externalLinks';
import { sanitizeHtml } from '../lib/sanitizeHtml';
import './richText.css';

/** HTML from the service, reduced to formatting and web links, which open in the system browser. */
export function SanitizedHtml({ html, className = '', testId }: { html: string; className?: string; testId?: string }) {
  const clean = useMemo(() => sanitizeHtml(html), [html]);
  return (
    <div
      data-testid={testId}
      className={`rich-text ${className}`}
      onClick={followLinkInBrowser}
      onAuxClick={followLinkInBrowser}
      dangerouslySetInnerHTML={{ __html: clean }}
    />
  );
}
