import { Card, NotYet, type CardFocus } from "../../kit/Card";

export function AssistantCard({ focus }: { focus?: CardFocus }) {
  return (
    <Card title="Assistant" className="card--assistant" focus={focus}>
      <NotYet what="The mix assistant" />
    </Card>
  );
}
