// The key a service from Hourloom gets in Products.
import { describe, expect, it } from "vitest";
import { serviceKey } from "../../../../src/apps/accounting/timeclock/services";

describe("names made for Hourloom's records", () => {
  it.each([
    ["Gutter clean (2-storey)", [], "GUTTER-CLEAN-2-STOREY"],
    ["  ***  ", [], "SERVICE"],
    ["Snow", ["snow", "snow-2"], "SNOW-3"],
    ["A very long service name that goes on", [], "A-VERY-LONG-SERVICE-NAME"],
  ])("service %j", (name, taken, want) => expect(serviceKey(name, new Set(taken))).toBe(want));
});
