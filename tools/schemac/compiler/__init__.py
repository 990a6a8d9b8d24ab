"""Front end of the schema compiler: reads schema files and produces the model the C++ emitter walks.

Modules, in pipeline order:
  tokenizer    characters -> tokens with positions
  parser       tokens -> syntax tree of one file (syntax_tree)
  loader       follows imports through the import directories, parses each file once
  resolver     names -> declarations, every semantic check, then builds the model (model)
  model        the documented intermediate representation and its JSON form
"""
