// The object package's spatial queries.
