export type WindowKind = "main" | "completion-toast";

// Read once when the bundle loads: only `mirel_aiWindow=completion-toast`
// selects the toast window; any other value or none is the main window.
export function windowKindFromSearch(search: string): WindowKind {
  return new URLSearchParams(search).get("mirel_aiWindow") === "completion-toast" ? "completion-toast" : "main";
}

export const windowKind: WindowKind =
  typeof window === "undefined" ? "main" : windowKindFromSearch(window.location.search);
