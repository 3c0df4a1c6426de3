// The page's locale: a session without a language writes numbers the common English way.
import { describe, expect, it } from "vitest";
import { uiLocale } from "../../src/base/locale";

describe("the page's locale", () => {
  it("a session without a language writes numbers the common English way; others keep theirs", () => {
    const cases: [string, string | undefined][] = [
      ["en-US-u-va-posix", "en-US"],
      ["C", "en-US"],
      ["POSIX", "en-US"],
      ["en-US", undefined],
      ["de-DE", undefined],
      ["fr-CA-u-nu-latn", undefined],
    ];
    for (const [resolved, want] of cases) expect(uiLocale(resolved)).toBe(want);
    expect((1_234_567).toLocaleString(uiLocale("en-US-u-va-posix"))).toBe("1,234,567");
  });
});
