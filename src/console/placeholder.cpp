// Console services.
