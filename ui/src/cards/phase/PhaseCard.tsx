import { Card, NotYet, type CardFocus } from "../../kit/Card";
import { PhaseMeters } from "./PhaseMeters";

export function PhaseCard({ focus }: { focus?: CardFocus }) {
  return (
    <Card title="Phase" help="phase" className="card--phase" focus={focus}>
      <PhaseMeters />
      <NotYet what="The comparison with the reference, the low-end experiments and the phase tools" />
    </Card>
  );
}
