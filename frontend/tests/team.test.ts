// Team marks on the main screen: read only in team mode, with display names, none without the command.
import { describe, expect, it, vi } from "vitest";
import { teamMarkKey } from "../src/grid/teammarks";
import { readTeamMarks, teamState } from "../src/main/team";

describe("team marks on the main screen", () => {
  const answer = [{ rid: 1, col: "Name", who: "ann", at: 5, was: "", how: "added" }];

  it.each([
    ["no status", null],
    ["team mode off", teamState({ on: false, names: {} })],
    ["an unreadable status", teamState("yes")],
  ])("reads nothing with %s", async (_, team) => {
    const read = vi.fn(async () => answer);
    expect((await readTeamMarks(read, "ds1", team)).size).toBe(0);
    expect(read).not.toHaveBeenCalled();
  });

  it("reads the table's marks with display names when team mode is on", async () => {
    const read = vi.fn(async () => answer);
    const marks = await readTeamMarks(read, "ds1", teamState({ on: true, names: { ann: "Ann" } }));
    expect(read).toHaveBeenCalledWith("ds1");
    expect(marks.get(teamMarkKey(1, "Name"))?.who).toBe("Ann");
  });

  it("shows no marks when the command is missing", async () => {
    const read = vi.fn(async () => Promise.reject(new Error("unknown command: team_marks")));
    expect((await readTeamMarks(read, "ds1", teamState({ on: true })))!.size).toBe(0);
  });
});
