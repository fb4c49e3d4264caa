// Placeholder until the plotting surface lands.
