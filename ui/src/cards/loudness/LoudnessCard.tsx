import { Card, NotYet, type CardFocus } from "../../kit/Card";
import { ReferenceEnvelopeCard, SnapshotMatchCard } from "./ReferenceCards";

export function LoudnessCard({ focus }: { focus?: CardFocus }) {
  return (
    <Card title="Loudness" help="loudness" className="card--loudness" focus={focus}>
      <NotYet what="Loudness, true peak and the loudness history" />
      <SnapshotMatchCard />
      <ReferenceEnvelopeCard />
    </Card>
  );
}
