// The newrecord feature's face: what the apps use of it.
export * from "./NewRecordDialog";
export * from "./NewRecordOn";
export * from "./form";
