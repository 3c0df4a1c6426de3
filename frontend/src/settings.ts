// Values that are settings rather than logic.
export const BUILD_TEXT = "v1.12.0 · build unversioned";

export const EXAMPLE_EMAIL = "you@example.com";
