// The locale numbers and dates are written in. A session without a language setting
// gets ICU's POSIX locale, which writes numbers without thousands separators; the
// page then writes them the common English way instead.
export function uiLocale(resolved: string): string | undefined {
  return /-posix\b|^c$|^posix$/i.test(resolved) ? "en-US" : undefined;
}

export const UI_LOCALE: string | undefined = uiLocale(new Intl.NumberFormat().resolvedOptions().locale);
