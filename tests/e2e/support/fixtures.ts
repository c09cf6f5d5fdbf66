import { test as base, expect, type APIRequestContext } from '@playwright/test';
import { readStack, type Stack } from './stack';

export interface BridgeAnswer {
  status: number;
  body: { ok: boolean; value?: unknown; error?: unknown };
}

/** Calls the back end's dev bridge directly, with the token unless told otherwise. */
export class Bridge {
  constructor(
    private readonly request: APIRequestContext,
    private readonly stack: Stack,
  ) {}

  get token(): string {
    return this.stack.bridgeToken;
  }

  async post(path: string, options: { headers?: Record<string, string>; body?: string } = {}): Promise<BridgeAnswer> {
    const response = await this.request.post(`${this.stack.bridgeUrl}${path}`, {
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${this.token}`, ...options.headers },
      // A Buffer goes out byte for byte; a string body would be re-encoded as JSON when it does not parse.
      data: Buffer.from(options.body ?? '{}'),
    });
    return { status: response.status(), body: await response.json() };
  }

  async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const { status, body } = await this.post(`/invoke/${command}`, { body: JSON.stringify(args) });
    if (status !== 200 || !body.ok) throw new Error(`${command} failed: ${status} ${JSON.stringify(body)}`);
    return body.value as T;
  }
}

export const test = base.extend<{ stack: Stack; bridge: Bridge }>({
  stack: async ({}, use) => use(readStack()),
  baseURL: async ({ stack }, use) => use(stack.appUrl),
  bridge: async ({ request, stack }, use) => use(new Bridge(request, stack)),
});

export { expect };
