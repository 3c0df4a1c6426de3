// One screen action at a time: busy while it runs, its sentence shown, a change announced, a failure said.
import { errorText } from "../../api/bridge";

export function actionRunner(setBusy: (b: boolean) => void, say: (t: string) => void, changed: () => void) {
  return (f: () => Promise<string>) => async () => {
    setBusy(true);
    try {
      const said = await f();
      if (said) say(said);
      changed();
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
}
