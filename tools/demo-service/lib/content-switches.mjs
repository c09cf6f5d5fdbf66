// What the remote content says right now: whether the alert asks to be shown and which version
// pc-update offers. Start-up flags set both; the admin switch changes them until reset.

export const ALERT_MODES = ['shown', 'hidden'];
const MAX_U32 = 0xffffffff;

const CHECKS = {
  alert: (value) => ALERT_MODES.includes(value),
  latestVersion: (value) => Number.isInteger(value) && value >= 0 && value <= MAX_U32,
};

export class ContentSwitches {
  #initial;
  #current;

  constructor({ alert, latestVersion }) {
    this.#initial = Object.freeze({ alert, latestVersion });
    this.#current = { ...this.#initial };
  }

  get alertShown() {
    return this.#current.alert === 'shown';
  }

  get latestVersion() {
    return this.#current.latestVersion;
  }

  // changes: { alert?, latestVersion? }; returns null or an error text, changing nothing on error.
  update(changes) {
    if (changes === null || typeof changes !== 'object' || Array.isArray(changes)) {
      return 'content changes must be a JSON object';
    }
    for (const [key, value] of Object.entries(changes)) {
      if (!(key in CHECKS)) return `unknown content field "${key}"`;
      if (!CHECKS[key](value)) return `invalid value for content field "${key}"`;
    }
    Object.assign(this.#current, changes);
    return null;
  }

  reset() {
    this.#current = { ...this.#initial };
  }
}
