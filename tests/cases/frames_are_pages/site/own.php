<html><body>A frame of the site's own server</body></html>
