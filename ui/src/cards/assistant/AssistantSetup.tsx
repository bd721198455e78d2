// The assistant's setup form: provider, key and model, shown in the settings dialog.
import { useEffect, useId, useRef, useState } from "react";
import { listProviderModels, modelList, type ModelEntry } from "../../assistant/models";
import {
  providerCredential,
  saveAssistantSettings,
  type AssistantProvider,
  type AssistantSettings,
} from "../../bridge/assistantSettings";
import { hasBackend } from "../../bridge/backend";
import { claudeCodeStatus } from "../../bridge/native";
import { Dropdown } from "../../kit/Dropdown";
import { SegmentedControl } from "../../kit/SegmentedControl";
import "./assistant.css";

export interface AssistantSetupProps {
  /** The settings the form starts from. */
  settings: AssistantSettings;
  /** Receives the settings the save returned. */
  onSettings(settings: AssistantSettings): void;
  /** Called after a save that leaves the chosen provider usable. */
  onDone?(): void;
}

const PROVIDERS: AssistantProvider[] = ["subscription", "anthropic", "openai"];
const PROVIDER_LABELS = ["Claude subscription", "Claude API key", "OpenAI"];
export const REFRESH_DELAY_MS = 700;
const SHORTEST_KEY = 20;

const KEY_FORMS = {
  anthropic: { label: "Anthropic API key", placeholder: "sk-ant-…", console: "console.anthropic.com/settings/keys" },
  openai: { label: "OpenAI API key", placeholder: "sk-…", console: "platform.openai.com/api-keys" },
};
const CLAUDE_CODE_PAGE = "docs.claude.com/en/docs/claude-code/setup";

interface Note {
  text: string;
  warn: boolean;
}

/** Why Refresh cannot ask for this key's models yet ("" when it can). */
export function refreshBlockedWhy(key: string): string {
  const k = key.trim();
  if (k === "") return "Add a key first: Refresh lists the models that key can use.";
  if (k.length < SHORTEST_KEY) {
    return `This key has ${k.length} character${k.length === 1 ? "" : "s"}, fewer than any whole key (at least ${SHORTEST_KEY}). Paste all of it, then Refresh lists its models.`;
  }
  return "";
}

/** The list with the current choice in front when the list lacks it. */
export function withChoice(list: ModelEntry[], id: string): ModelEntry[] {
  if (!id || list.some((m) => m.id === id)) return list;
  return [{ id, label: id, hint: "Not in this key's list" }, ...list];
}

function KeyField({ which, value, onChange, settings }: { which: "anthropic" | "openai"; value: string; onChange(v: string): void; settings: AssistantSettings }) {
  const [shown, setShown] = useState(false);
  const id = useId();
  const form = KEY_FORMS[which];
  return (
    <div className="asetup__field">
      <label className="asetup__label" htmlFor={id}>
        {form.label}
      </label>
      <div className="asetup__key">
        <input
          id={id}
          className="asetup__input"
          type={shown ? "text" : "password"}
          autoComplete="off"
          spellCheck={false}
          placeholder={form.placeholder}
          value={value}
          onChange={(e) => onChange(e.target.value)}
        />
        <button type="button" className="asetup__show" onClick={() => setShown((s) => !s)}>
          {shown ? "Hide" : "Show"}
        </button>
      </div>
      <p className="asetup__help">
        {keyPlaceText(settings.path)} Get one at {form.console}.
        {settings.keyFrom ? ` For now this is ${settings.keyFrom}'s key; saving one here makes it this plug-in's own.` : ""}
      </p>
    </div>
  );
}

/** Where a key lives: the credential store, never the settings file beside the other choices. */
export function keyPlaceText(settingsPath: string): string {
  const choices = settingsPath ? ` The other choices are in ${settingsPath}, which holds no key.` : "";
  return `Kept on this computer, in the system's credential store.${choices} Never saved in the Live set.`;
}

function claudeCodeLine(status: Awaited<ReturnType<typeof claudeCodeStatus>> | "looking"): Note {
  if (status === "looking") return { text: "Looking for Claude Code…", warn: false };
  if (!hasBackend) return { text: "Works inside the plug-in: it runs Claude Code on this computer.", warn: false };
  if (status?.found && status.mcp)
    return { text: `Uses Claude Code (${status.path}) as you are signed in to it, with Veltrane's tools. No key is stored here.`, warn: false };
  if (status?.found)
    return {
      text: `Found Claude Code (${status.path}), but it doesn't have Veltrane's MCP server yet: add it with claude mcp add, as in Veltrane's README.`,
      warn: true,
    };
  return {
    text: `Claude Code isn't installed. Install it from ${CLAUDE_CODE_PAGE} and sign in once with your Claude account (run claude in a terminal).`,
    warn: true,
  };
}

export function AssistantSetup({ settings, onSettings, onDone }: AssistantSetupProps) {
  const [provider, setProvider] = useState<AssistantProvider>(settings.provider);
  const [apiKey, setApiKey] = useState(settings.apiKey);
  const [model, setModel] = useState(settings.model);
  const [openaiKey, setOpenaiKey] = useState(settings.openaiKey);
  const [openaiChoice, setOpenaiChoice] = useState(settings.openaiModel);
  const [customId, setCustomId] = useState(() => (modelList("openai").some((m) => m.id === settings.openaiModel) ? "" : settings.openaiModel));
  const [lists, setLists] = useState(() => ({ anthropic: modelList("anthropic"), openai: modelList("openai") }));
  const [note, setNote] = useState<Note | null>(null);
  const [listing, setListing] = useState(false);
  const [cc, setCc] = useState<Note>(() => claudeCodeLine("looking"));
  const [saving, setSaving] = useState(false);
  // The credential store's failure: from the settings the form opened with, then from each save.
  const [keyError, setKeyError] = useState(settings.keyError);
  // Why the last save did not happen, from that save.
  const [saveError, setSaveError] = useState("");
  const asked = useRef(0);

  const listProvider = provider === "openai" ? "openai" : "anthropic";
  const key = provider === "subscription" ? "" : (provider === "openai" ? openaiKey : apiKey).trim();

  const refresh = async () => {
    const ask = ++asked.current;
    if (key.length < SHORTEST_KEY) {
      // A key typed part way says why nothing is listed; an empty field needs no note.
      setNote(key === "" ? null : { text: refreshBlockedWhy(key), warn: true });
      setListing(false);
      return;
    }
    setListing(true);
    setNote({ text: "Asking for the models on this key…", warn: false });
    try {
      const found = await listProviderModels(listProvider, key);
      if (ask !== asked.current) return;
      if (found.length > 0) setLists((l) => ({ ...l, [listProvider]: found }));
      setNote(
        found.length === 0
          ? { text: "The provider listed no models for this key.", warn: true }
          : { text: found.length === 1 ? "1 model on this key." : `${found.length} models on this key.`, warn: false },
      );
    } catch (e) {
      if (ask !== asked.current) return;
      setNote({ text: `Couldn't list the models: ${e instanceof Error ? e.message : String(e)}`, warn: true });
    } finally {
      if (ask === asked.current) setListing(false);
    }
  };
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;

  // Another provider's note says nothing about this one.
  useEffect(() => {
    asked.current++;
    setNote(null);
    setListing(false);
  }, [provider]);

  useEffect(() => {
    const timer = setTimeout(() => void refreshRef.current(), REFRESH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [provider, key]);

  useEffect(() => {
    if (provider !== "subscription") return;
    let alive = true;
    setCc(claudeCodeLine("looking"));
    void claudeCodeStatus().then((s) => {
      if (alive) setCc(claudeCodeLine(s));
    });
    return () => {
      alive = false;
    };
  }, [provider]);

  const claudeOptions = withChoice(lists.anthropic, model).map((m) => ({ value: m.id, label: m.label, hint: m.hint }));
  const openaiList = customId.trim() === "" ? withChoice(lists.openai, openaiChoice) : lists.openai;
  const openaiShown = openaiList.some((m) => m.id === openaiChoice) ? openaiChoice : (openaiList[0]?.id ?? "");
  const openaiOptions = openaiList.map((m) => ({ value: m.id, label: m.label, hint: m.hint }));

  const save = async () => {
    setSaving(true);
    try {
      const saved = await saveAssistantSettings({
        provider,
        apiKey: apiKey.trim(),
        model,
        openaiKey: openaiKey.trim(),
        openaiModel: customId.trim() || openaiShown.trim(),
      });
      setKeyError(saved.keyError);
      setSaveError(saved.saveError);
      onSettings(saved);
      // Keys the store did not take were not saved, whatever else was; nor was anything when
      // the settings could not be written. The fields keep what was typed, for another try.
      if (saved.keyError === "" && saved.saveError === "" && providerCredential(saved) !== "") onDone?.();
    } finally {
      setSaving(false);
    }
  };

  const refreshButton = (
    <button
      type="button"
      className="asetup__refresh"
      title={refreshBlockedWhy(key) || "Ask the provider for the models this key can use"}
      disabled={listing || key.length < SHORTEST_KEY}
      onClick={() => void refresh()}
    >
      {listing ? "Listing…" : "Refresh"}
    </button>
  );

  return (
    <div className="asetup">
      <div className="asetup__field">
        <span className="asetup__label">Provider</span>
        <SegmentedControl
          options={PROVIDER_LABELS}
          index={PROVIDERS.indexOf(provider)}
          onChange={(i) => setProvider(PROVIDERS[i])}
          label="Provider"
        />
      </div>

      {provider === "subscription" && (
        <>
          <p className={`asetup__status${cc.warn ? " asetup__status--warn" : ""}`}>{cc.text}</p>
          <div className="asetup__row">
            <Dropdown<string> value={model} options={claudeOptions} onChange={setModel} label="Claude model" prefix="Model" />
          </div>
        </>
      )}

      {provider === "anthropic" && (
        <>
          <KeyField which="anthropic" value={apiKey} onChange={setApiKey} settings={settings} />
          <div className="asetup__row">
            <Dropdown<string> value={model} options={claudeOptions} onChange={setModel} label="Claude model" prefix="Model" />
            {refreshButton}
          </div>
        </>
      )}

      {provider === "openai" && (
        <>
          <KeyField which="openai" value={openaiKey} onChange={setOpenaiKey} settings={settings} />
          <div className="asetup__row">
            <Dropdown<string>
              value={openaiShown}
              options={openaiOptions}
              onChange={(id) => {
                setOpenaiChoice(id);
                setCustomId("");
              }}
              label="OpenAI model"
              prefix="Model"
            />
            {refreshButton}
            <span className="asetup__or">or any id</span>
            <input
              className="asetup__input asetup__custom"
              type="text"
              placeholder="gpt-5.1"
              aria-label="Custom OpenAI model id"
              spellCheck={false}
              value={customId}
              onChange={(e) => setCustomId(e.target.value)}
            />
          </div>
        </>
      )}

      {note && provider !== "subscription" && (
        <p className={`asetup__note${note.warn ? " asetup__note--warn" : ""}`} role="status">
          {note.text}
        </p>
      )}

      {saveError && (
        <p className="asetup__status asetup__status--warn asetup__saveerror" role="alert">
          {saveError}
        </p>
      )}

      {keyError && (
        <p className="asetup__status asetup__status--warn asetup__keyerror" role="alert">
          {keyError}
        </p>
      )}

      <div className="asetup__foot">
        <p className="asetup__billing">
          {provider === "subscription"
            ? "Counts against your Claude plan's usage. The steps show as usual; what it changes in Live isn't drawn as cards with Undo on this provider."
            : "Usage is billed to your own account with the provider."}{" "}
          Switching provider starts a new conversation.
        </p>
        <button type="button" className="asetup__save" disabled={saving} onClick={() => void save()}>
          {saving ? "Saving…" : "Save"}
        </button>
      </div>
    </div>
  );
}
