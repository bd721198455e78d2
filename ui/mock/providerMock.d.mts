export interface MockRequest {
  method: string;
  path: string;
  provider: "anthropic" | "openai";
  headers: Record<string, string | string[] | undefined>;
  body: any;
}
export type MockReply = { json?: unknown; text?: string; status?: number; type?: string; wait?: number };
export interface ProviderMock {
  port: number;
  url: string;
  queue(provider: "anthropic" | "openai", replies: MockReply[]): void;
  requests: MockRequest[];
  reset(): void;
  close(): Promise<void>;
}
export function startProviderMock(port?: number): Promise<ProviderMock>;
export function checkAnthropic(body: unknown): string | null;
export function checkOpenAi(body: unknown): string | null;
