import { Card, NotYet, type CardFocus } from "../../kit/Card";

export function DepthCard({ focus }: { focus?: CardFocus }) {
  return (
    <Card title="Depth" help="depth" className="card--depth" focus={focus}>
      <NotYet what="The depth reading, returns and EQ advice" />
    </Card>
  );
}
