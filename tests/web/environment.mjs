// What the test runner (web/test.sh) hands the tests through the environment.
export function env(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}
