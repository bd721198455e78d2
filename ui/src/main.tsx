import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { MainApp } from "./app/MainApp";
import "./assistant/pageHook";
import "./assistant/tools/install";
import "./index.css";

// The checks of the page swap the chat's tools and change recorder; only the page built for them
// (`vite build --mode test`) carries that seam.
if (import.meta.env.MODE === "test") void import("./assistant/checkHook");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <MainApp />
  </StrictMode>,
);
