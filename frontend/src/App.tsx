// The whole page: the error guard around the sign-in gate, and the main screen once signed in.
import type { ReactElement } from "react";
import { ErrorGuard } from "./boot/ErrorGuard";
import { SignInGate } from "./boot/SignInGate";
import { MainScreen } from "./main/MainScreen";
import { IconSprite } from "./ui/icons";

export function App(): ReactElement {
  return (
    <ErrorGuard>
      <IconSprite />
      <SignInGate>{() => <MainScreen />}</SignInGate>
    </ErrorGuard>
  );
}
