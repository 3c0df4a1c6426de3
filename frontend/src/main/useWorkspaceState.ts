// What the workspace says about its tables besides their rows: locks, guarded columns, team status, the locked rows on screen.
import { useCallback, useRef, useState } from "react";
import { api } from "../api";
import { type Relationships, NO_RELATIONSHIPS, asRelationships } from "../relations/relations";
import { readStatus, type TeamStatus } from "../team/records";
import { type TeamState, teamState } from "./team";

export function useWorkspaceState() {
  const [team, setTeam] = useState<TeamState | null>(null);
  // The whole status, for the team notices and the Team button.
  const [teamStatus, setTeamStatus] = useState<TeamStatus | null>(null);
  const [locks, setLocks] = useState<unknown>(null);
  const [guarded, setGuarded] = useState<unknown>(null);
  const [rel, setRel] = useState<Relationships>(NO_RELATIONSHIPS);
  const [lockedRows, setLockedRows] = useState<{ table: string; rids: number[] } | null>(null);
  const lockSeq = useRef(0);
  const ridSeq = useRef(0);

  // Locked and guarded columns; a failing read counts as none, an older answer is dropped.
  const loadLocks = useCallback(() => {
    const seq = ++lockSeq.current;
    const keep = (set: (v: unknown) => void) => (v: unknown) => {
      if (seq === lockSeq.current) set(v);
    };
    api.locksGet().then(keep(setLocks), () => keep(setLocks)(null));
    api.guardedGet().then(keep(setGuarded), () => keep(setGuarded)(null));
  }, []);

  // Relationships feed the grid; a failure keeps what there was.
  const loadRelationships = useCallback(() => {
    api.relationshipsGet().then(
      (v: unknown) => setRel(asRelationships(v)),
      () => null,
    );
  }, []);

  const loadWorkspaceState = useCallback(() => {
    loadRelationships();
    loadLocks();
  }, [loadLocks, loadRelationships]);

  /** Which rows of a fetched window are locked; a failing read counts as none. */
  const readLockedRows = useCallback((table: string, rids: number[]) => {
    const seq = ++ridSeq.current;
    const put = (v: unknown) => {
      if (seq !== ridSeq.current) return;
      setLockedRows({ table, rids: Array.isArray(v) ? v.filter((r): r is number => typeof r === "number") : [] });
    };
    if (rids.length === 0) put([]);
    else api.lockedRows(table, rids).then(put, () => put([]));
  }, []);

  // Team status; a failure (or no team mode in this build) counts as off.
  // Only the newest answer counts: an older one may be another workspace's.
  const teamSeq = useRef(0);
  const readTeam = useCallback(() => {
    const seq = ++teamSeq.current;
    api.teamStatus().then(
      (v: unknown) => {
        if (seq !== teamSeq.current) return;
        setTeam(teamState(v));
        setTeamStatus(readStatus(v));
      },
      () => {
        if (seq !== teamSeq.current) return;
        setTeam(null);
        setTeamStatus(null);
      },
    );
  }, []);

  const clearLockedRows = useCallback(() => setLockedRows(null), []);

  return {
    team,
    teamStatus,
    locks,
    guarded,
    rel,
    loadRelationships,
    lockedRows,
    loadLocks,
    loadWorkspaceState,
    readLockedRows,
    readTeam,
    clearLockedRows,
  };
}

export type WorkspaceState = ReturnType<typeof useWorkspaceState>;
