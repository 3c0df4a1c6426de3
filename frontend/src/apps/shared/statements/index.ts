// The statements feature's face: what the apps use of it.
export * from "./cash";
export * from "./commission";
export * from "./csv";
export * from "./ledger";
export * from "./report";
export * from "./specs";
export * from "./statements";
