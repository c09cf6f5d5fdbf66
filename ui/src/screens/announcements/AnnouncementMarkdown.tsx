import bash from 'highlight.js/lib/languages/bash';
import ini from 'highlight.js/lib/languages/ini';
import javascript from 'highlight.js/lib/languages/javascript';
import json from 'highlight.js/lib/languages/json';
import plaintext from 'highlight.js/lib/languages/plaintext';
import powershell from 'highlight.js/lib/languages/powershell';
import python from 'highlight.js/lib/languages/python';
import shell from 'highlight.js/lib/languages/shell';
import typescript from 'highlight.js/lib/languages/typescript';
import xml from 'highlight.js/lib/languages/xml';
import yaml from 'highlight.js/lib/languages/yaml';
import 'highlight.js/styles/github-dark.css';
import { Component, useMemo, type ReactNode } from 'react';
import Markdown, { type Components, type Options as MarkdownOptions } from 'react-markdown';
import rehypeHighlight, { type Options as HighlightOptions } from 'rehype-highlight';
import '../../components/richText.css';
import { externalHref, followLinkInBrowser } from '../../lib/externalLinks';
import { boundedMarkdown } from './bounds';
import { rehypeHeadingsBelowTitle } from './headingLevels';

// What announcements show code in; other fences stay plain.
const HIGHLIGHT: HighlightOptions = {
  languages: { bash, ini, javascript, json, plaintext, powershell, python, shell, typescript, xml, yaml },
  detect: false,
};

const REHYPE_PLUGINS: MarkdownOptions['rehypePlugins'] = [rehypeHeadingsBelowTitle, [rehypeHighlight, HIGHLIGHT]];

const COMPONENTS: Components = {
  // Only web links stay links; the window never follows them itself (see followLinkInBrowser).
  a: ({ href, children }) => {
    const target = externalHref(href);
    return target ? <a href={target}>{children}</a> : <span>{children}</span>;
  },
  img: ({ src, alt }) => {
    const source = typeof src === 'string' ? externalHref(src) : null;
    if (!source) return null;
    return <img src={source} alt={alt ?? ''} loading="lazy" decoding="async" referrerPolicy="no-referrer" />;
  },
};

/** Shows the body as plain text should the renderer still fail on it. */
class PlainOnFailure extends Component<{ text: string; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return <p className="whitespace-pre-wrap">{this.props.text}</p>;
  }
}

/**
 * An announcement's Markdown: headings (placed below the screen's title), lists, emphasis, web links
 * and highlighted code; HTML is ignored.
 */
export function AnnouncementMarkdown({ markdown }: { markdown: string }) {
  const bounded = useMemo(() => boundedMarkdown(markdown), [markdown]);
  return (
    <div className="rich-text" onClick={followLinkInBrowser} onAuxClick={followLinkInBrowser}>
      <PlainOnFailure key={bounded} text={bounded}>
        <Markdown skipHtml rehypePlugins={REHYPE_PLUGINS} components={COMPONENTS}>
          {bounded}
        </Markdown>
      </PlainOnFailure>
    </div>
  );
}
