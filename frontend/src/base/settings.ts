// Values that are settings rather than logic.
export const BUILD_TEXT = "v1.12.0 · build unversioned";

export const EXAMPLE_EMAIL = "you@example.com";

// KELVRA_RELAY_DOWNLOAD_URL: where the relay's install scripts are downloaded from. This build names
// none, so the install commands are not offered.
export const RELAY_DOWNLOAD_URL = "";
