"""The parts of tools/library_graph.py, one module per check."""
