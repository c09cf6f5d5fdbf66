import { describe, expect, it } from 'vitest';
import { errorText } from '../src/lib/errors';

describe('errorText', () => {
  it.each([
    ['mihomo is not ready', 'Proxy program is not ready'],
    [
      'Your subscription has expired. Renew it and update the node list.',
      'Your node list has expired. Renew it and update the node list.',
    ],
    ['Subscription expired; SUBSCRIPTION renewal failed', 'node list expired; node list renewal failed'],
    ['mihomo has no available subscription nodes', 'No proxy nodes are currently available'],
    ['MIHOMO rejected the subscription configuration', 'Proxy program rejected the node list configuration'],
    ['start mihomo: port 4780 is busy', 'start proxy program: port 4780 is busy'],
    ['no subscriptions added', 'no node lists added'],
    ['Proxy Groups are empty, proxy group "Proxy" missing', 'node groups are empty, node group "Proxy" missing'],
    ['read clash config: denied', 'read proxy config: denied'],
    // whole words only
    ['mihomos and subscriptionless clashes', 'mihomos and subscriptionless clashes'],
    ['mihomo-status failed', 'proxy program-status failed'],
  ])('maps %j', (input, expected) => {
    expect(errorText(input)).toBe(expected);
  });

  it.each([
    ['an Error', new Error('mihomo is not ready'), 'Proxy program is not ready'],
    ['an object with a text message', { message: 'clash exited' }, 'proxy exited'],
    ['an object whose message is not text', { message: 42 }, 'Command failed'],
    ['an empty text', '', 'Command failed'],
    ['an Error without text', new Error(''), 'Command failed'],
    ['a text of spaces', '  ', 'Command failed'],
    ['null', null, 'Command failed'],
    ['undefined', undefined, 'Command failed'],
    ['a number', 500, 'Command failed'],
  ])('takes %s', (_, input, expected) => {
    expect(errorText(input)).toBe(expected);
  });
});
