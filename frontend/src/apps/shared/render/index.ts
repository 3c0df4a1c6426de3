// The render feature's face: what the apps use of it.
export * from "./context";
export * from "./document";
export * from "./escape";
export * from "./render";
export * from "./style";
export * from "./text";
export * from "./types";
