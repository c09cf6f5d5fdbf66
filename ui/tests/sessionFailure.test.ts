import { describe, expect, it } from 'vitest';
import { classifySessionFailure, credentialsRefused } from '../src/lib/sessionFailure';

describe('classifySessionFailure', () => {
  it.each([
    ['a 401 answer', new Error('CODE:401:登录已过期，请重新登录'), { kind: 'auth401' }],
    ['a 403 answer keeps its message', new Error('CODE:403:账号已被封禁: 违规'), { kind: 'auth403', message: '账号已被封禁: 违规' }],
    ['a 403 answer with an empty message', 'CODE:403:', { kind: 'auth403', message: '' }],
    ['a 403 answer over two lines', 'CODE:403:line one\nline two', { kind: 'auth403', message: 'line one\nline two' }],
    ['another service code', new Error('CODE:503:维护中'), { kind: 'network', message: '维护中' }],
    ['a 500 answer', 'CODE:500:网络连接异常', { kind: 'network', message: '网络连接异常' }],
    ['the core controller address', 'get http://127.0.0.1:4788/proxies: CODE:401:x', { kind: 'core' }],
    ['a refused connection', new Error('Connection refused (os error 111)'), { kind: 'core' }],
    ['a core message before a code', 'mihomo is not ready', { kind: 'core' }],
    ['a code that is not at the start', 'failed: CODE:401:expired', { kind: 'network', message: 'failed: CODE:401:expired' }],
    ['a code without digits', 'CODE:abc:x', { kind: 'network', message: 'CODE:abc:x' }],
    ['a transport text', 'network: timed out', { kind: 'network', message: 'network: timed out' }],
    ['a failure without text', { reason: 1 }, { kind: 'network', message: '' }],
  ])('%s', (_, failure, expected) => {
    expect(classifySessionFailure(failure)).toEqual(expected);
  });
});

describe('credentialsRefused', () => {
  it.each([
    ['a wrong password', 'CODE:400:邮箱或密码错误', true],
    ['an incomplete request', new Error('CODE:422:bad body'), true],
    ['the service failing', 'CODE:500:网络连接异常', false],
    ['the service in maintenance', 'CODE:503:维护中', false],
    ['an HTTP status', 'HTTP 502', false],
    ['no connection', 'network: connection refused', false],
    ['no text', undefined, false],
  ])('%s: %s', (_, failure, expected) => {
    expect(credentialsRefused(failure)).toBe(expected);
  });
});
