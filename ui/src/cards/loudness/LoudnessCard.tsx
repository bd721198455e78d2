import { Card, NotYet, type CardFocus } from "../../kit/Card";

export function LoudnessCard({ focus }: { focus?: CardFocus }) {
  return (
    <Card title="Loudness" help="loudness" className="card--loudness" focus={focus}>
      <NotYet what="Loudness, true peak and the loudness history" />
    </Card>
  );
}
