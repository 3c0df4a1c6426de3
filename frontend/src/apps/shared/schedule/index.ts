// The schedule feature's face: what the apps use of it.
export * from "./ScheduleScreen";
export * from "./readers";
export * from "./time";
export * from "./writers";
