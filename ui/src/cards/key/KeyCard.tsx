import { Card, NotYet, type CardFocus } from "../../kit/Card";

export function KeyCard({ focus }: { focus?: CardFocus }) {
  return (
    <Card title="Key" help="key" className="card--key" focus={focus}>
      <NotYet what="Key detection" />
    </Card>
  );
}
