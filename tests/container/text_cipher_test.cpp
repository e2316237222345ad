// Placeholder until the real tests land.
