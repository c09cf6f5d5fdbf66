import { Component, type ErrorInfo, type ReactNode } from 'react';

interface State {
  failure: Error | null;
}

function asError(thrown: unknown): Error {
  return thrown instanceof Error ? thrown : new Error(String(thrown));
}

/**
 * Shows what broke instead of a blank window when a view throws while rendering. Its texts are
 * fixed: the translations may be what failed.
 */
export class RenderFailure extends Component<{ children: ReactNode }, State> {
  state: State = { failure: null };

  static getDerivedStateFromError(thrown: unknown): State {
    return { failure: asError(thrown) };
  }

  componentDidCatch(thrown: unknown, info: ErrorInfo): void {
    console.error('view failed to render', thrown, info.componentStack);
  }

  render() {
    const { failure } = this.state;
    if (!failure) return this.props.children;
    return (
      <main role="alert" className="flex h-screen flex-col items-center justify-center gap-4 p-8 text-center">
        <h1 className="text-xl font-semibold">Something went wrong</h1>
        <p className="max-w-xl break-words text-sm">{failure.message}</p>
        <pre className="max-h-64 w-full max-w-3xl overflow-auto whitespace-pre-wrap rounded-lg border border-border bg-muted p-3 text-left font-mono text-xs">
          {failure.stack}
        </pre>
        <button
          type="button"
          onClick={() => this.setState({ failure: null })}
          className="rounded-lg bg-primary px-4 py-2 text-sm font-medium text-white hover:bg-primary/90 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary focus-visible:ring-offset-2"
        >
          Try again
        </button>
      </main>
    );
  }
}
