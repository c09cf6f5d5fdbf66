const formats = new Map<string, Intl.DateTimeFormat>();

/** A date formatter for the language and options, made once: building one costs far more than using it. */
export function dateTimeFormat(language: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${language} ${JSON.stringify(options)}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(language, options);
    formats.set(key, format);
  }
  return format;
}

// The range of a JavaScript date.
const MAX_TIME_MS = 8.64e15;

/** Whether the value is a time in milliseconds that a date can hold, so formatting it cannot throw. */
export function isDateTime(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && Math.abs(value) <= MAX_TIME_MS;
}
