import { Card, NotYet, type CardFocus } from "../../kit/Card";

export function BandsCard({ focus }: { focus?: CardFocus }) {
  return (
    <Card title="Bands" help="bands" className="card--bands" focus={focus}>
      <NotYet what="The listen bands, trouble spots, sweep and crossover" />
    </Card>
  );
}
