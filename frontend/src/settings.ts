// Values that are settings rather than logic.
export const BUILD_TEXT = "v1.12.0 · build unversioned";

// The account service's own web pages.
export const ACCOUNT_PAGES = {
  terms: "https://account.kelvra.app/terms",
  privacy: "https://account.kelvra.app/privacy",
  forgot: "https://account.kelvra.app/forgot",
  signup: "https://account.kelvra.app/signup",
} as const;

export const EXAMPLE_EMAIL = "you@example.com";
