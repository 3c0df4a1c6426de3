// The timeclock feature's face: what the apps use of it.
export * from "./CardParts";
export * from "./ConnectScreen";
export * from "./actions";
export * from "./context";
export * from "./customerList";
export * from "./fieldHelpers";
export * from "./look";
export * from "./products";
export * from "./records";
export * from "./salesFeed";
export { lazyCard, lazySection } from "./sections";
export * from "./shareRun";
export * from "./shifts";
export * from "./state";
export * from "./timeOff";
export * from "./types";
export * from "./useLink";
export * from "./useLookTimer";
