// The proof app's set-up: its declaration applied with the shared routine.
import type { SetUpRoutine } from "../frame/setup";
import { setUpApp } from "../frame/setup";
import { PROOF_APP, PROOF_NAME } from "./declaration";
import { PROOF_FULL_DECL } from "./papersDecl";

export const setUpProof: SetUpRoutine = (tables, withExamples) =>
  setUpApp(PROOF_FULL_DECL, withExamples, tables, { app: PROOF_APP, band: PROOF_NAME });
