// The page's entry point: the saved look goes on first, then the app is mounted on #root.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/tokens.css";
import "./styles/app.css";
import { App } from "./App";
import { readAppearance, setAppearance } from "./theme/appearance";
import { restoreSideWidth } from "./theme/sidePanel";

// The look goes on before the first frame is drawn.
setAppearance(readAppearance());
restoreSideWidth();

const root = document.getElementById("root");
if (root)
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
