<!DOCTYPE html>
<html><head><title>A page with a query</title>
<link rel="stylesheet" type="text/css" href="_static/theme.css?2022.1" />
</head><body>
<p>A page with a query</p>
<p><a href="index.html">home</a> <a href="list.asp?id=3">list</a> <a href="CASE.HTML">capitals</a></p>
</body></html>
