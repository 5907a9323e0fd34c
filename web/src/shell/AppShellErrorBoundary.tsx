import { Component, type ErrorInfo, type ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";

interface Props {
  children: ReactNode;
  onRecover: () => void;
}

export function AppShellFailure({ message, onRestore }: { message: string; onRestore: () => void }) {
  const { t } = useI18n();
  return (
    <div className="app-shell-failure" role="alert" data-testid="app-shell-failure">
      <h2>{t("status.terminalError")}</h2>
      <p>{message}</p>
      <button type="button" onClick={onRestore}>{t("layout.terminalEditorPanel.restoreEditor")}</button>
    </div>
  );
}

// A render error inside the shell shows the failure card; its button closes the terminal panel
// and renders the shell again.
export class AppShellErrorBoundary extends Component<Props, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("[ERROR] - App shell crashed.", error, info.componentStack);
  }

  private restore = () => {
    try {
      this.props.onRecover();
      this.setState({ error: null });
    } catch (error) {
      console.error("[ERROR] - App shell recovery failed.", error);
    }
  };

  render() {
    if (this.state.error) return <AppShellFailure message={this.state.error.message} onRestore={this.restore} />;
    return this.props.children;
  }
}
