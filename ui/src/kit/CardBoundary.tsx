// Keeps a fault in one panel inside that panel: the others go on drawing, and the producer can
// start the faulty one afresh.
import { Component, Fragment, type ErrorInfo, type ReactNode } from "react";

interface Props {
  title: string;
  children: ReactNode;
}

interface State {
  fault: string | null;
  /** Bumped by Reset so the panel's content mounts anew, with fresh state. */
  generation: number;
}

function faultText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.trim().replace(/[.!?]+$/, "") || "no reason given";
}

export class CardBoundary extends Component<Props, State> {
  state: State = { fault: null, generation: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { fault: faultText(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`The ${this.props.title} panel stopped drawing:`, error, info.componentStack);
  }

  private reset = () => this.setState((s) => ({ fault: null, generation: s.generation + 1 }));

  render() {
    const { fault, generation } = this.state;
    if (fault !== null) {
      return (
        <div className="card__fault" role="alert">
          <p>
            The {this.props.title} panel ran into a fault and stopped drawing ({fault}). The other panels carry on.
          </p>
          <button type="button" className="card__reset" onClick={this.reset}>
            Reset this panel
          </button>
        </div>
      );
    }
    return <Fragment key={generation}>{this.props.children}</Fragment>;
  }
}
