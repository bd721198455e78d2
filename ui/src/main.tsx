import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { MainApp } from "./app/MainApp";
import "./assistant/pageHook";
import "./assistant/tools/install";
import "./index.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <MainApp />
  </StrictMode>,
);
